import { useEffect, useRef, type ReactNode } from "react";

type Name = { label: string; labelledBy?: undefined } | { labelledBy: string; label?: undefined };

export type ModalProps = Name & {
  onClose: () => void;
  children: ReactNode;
  /** Added to the dialog's own class. */
  className?: string;
  /** Added to the backdrop's class. */
  backdropClassName?: string;
  /**
   * The control that opened the dialog, which takes the focus back when it closes; by default
   * whatever had the focus as it opened (a press that does not focus its control leaves none).
   */
  opener?: HTMLElement | null;
};

const TABBABLE =
  "a[href], button, input, select, textarea, iframe, [contenteditable], [tabindex]:not([tabindex='-1'])";

/**
 * Focuses the first (or the last) element inside `container` that takes the focus, or the
 * container itself when none does. Trying each in turn skips what is disabled or not displayed
 * without measuring it: the browser refuses the focus to those.
 */
export function focusEdge(container: HTMLElement, edge: "first" | "last") {
  const candidates = [...container.querySelectorAll<HTMLElement>(TABBABLE)];
  if (edge === "last") candidates.reverse();
  for (const candidate of candidates) {
    const disabled = (candidate as HTMLButtonElement).disabled === true;
    if (disabled || candidate.tabIndex < 0 || candidate.closest("[hidden], [inert]")) continue;
    candidate.focus();
    if (document.activeElement === candidate) return;
  }
  container.focus();
}

/**
 * A dialog over a backdrop: takes the focus (unless a field inside already took it), keeps Tab
 * and Shift+Tab inside, gives the focus back to its opener when it closes, closes on Escape
 * anywhere in the window and on a press that begins and ends on the backdrop. Named by `label`,
 * or by the element whose id is `labelledBy`.
 */
export function Modal(props: ModalProps) {
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;
  const dialogRef = useRef<HTMLElement>(null);
  const pressedOnBackdrop = useRef(false);
  const openerRef = useRef(props.opener);

  useEffect(() => {
    const opener = openerRef.current ?? document.activeElement;
    const dialog = dialogRef.current;
    if (!dialog?.contains(document.activeElement)) dialog?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      // Back to the control that opened the dialog, unless the focus has moved on elsewhere.
      const now = document.activeElement;
      const lost = now === null || now === document.body || !now.isConnected;
      if ((lost || dialog?.contains(now)) && opener instanceof HTMLElement && opener.isConnected) {
        opener.focus();
      }
    };
  }, []);

  // Tab past either end lands on a guard, which sends the focus round to the other end.
  const guard = (edge: "first" | "last") => (
    <span
      className="dialog-guard"
      tabIndex={0}
      onFocus={() => dialogRef.current && focusEdge(dialogRef.current, edge)}
    />
  );

  return (
    <div
      className={
        props.backdropClassName ? `dialog-backdrop ${props.backdropClassName}` : "dialog-backdrop"
      }
      // A text selection dragged out of a field and released on the backdrop is not a close.
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOnBackdrop.current) props.onClose();
      }}
    >
      {guard("last")}
      <section
        ref={dialogRef}
        className={props.className ? `dialog ${props.className}` : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
        aria-labelledby={props.labelledBy}
        tabIndex={-1}
      >
        {props.children}
      </section>
      {guard("first")}
    </div>
  );
}
