import { useEffect, useRef, type ReactNode } from "react";

type Name = { label: string; labelledBy?: undefined } | { labelledBy: string; label?: undefined };

/**
 * A dialog over a backdrop: takes the focus (unless a field inside already took it), closes on
 * Escape anywhere in the window and on a press that begins and ends on the backdrop. Named by
 * `label`, or by the element whose id is `labelledBy`.
 */
export function Modal(props: Name & { onClose: () => void; children: ReactNode }) {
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
      // A text selection dragged out of a field and released on the backdrop is not a close.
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
        aria-labelledby={props.labelledBy}
        tabIndex={-1}
      >
        {props.children}
      </section>
    </div>
  );
}
