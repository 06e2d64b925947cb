import { useEffect, useRef, type ReactNode } from "react";

/** A dialog over a backdrop: takes the focus, closes on Escape and on a click outside it. */
export function Modal(props: { label: string; onClose: () => void; children: ReactNode }) {
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const dialogRef = useRef<HTMLElement>(null);
  const pressedOnBackdrop = useRef(false);

  useEffect(() => {
    if (!dialogRef.current?.contains(document.activeElement)) dialogRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div
      className="dialog-backdrop"
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOnBackdrop.current) props.onClose();
      }}
    >
      <section
        ref={dialogRef}
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        tabIndex={-1}
      >
        {props.children}
      </section>
    </div>
  );
}
