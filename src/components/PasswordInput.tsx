// A password field with its own reveal control, the same in every form.
import { useState, type Ref } from "react";
import { Icon } from "./Icon";

export interface PasswordInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  autoComplete: "current-password" | "new-password" | "off";
  disabled?: boolean;
  required?: boolean;
  autoFocus?: boolean;
  initiallyShown?: boolean;
  inputRef?: Ref<HTMLInputElement>;
}

export function PasswordInput({
  id,
  value,
  onChange,
  autoComplete,
  disabled = false,
  required = false,
  autoFocus = false,
  initiallyShown = false,
  inputRef,
}: PasswordInputProps) {
  const [shown, setShown] = useState(initiallyShown);
  const label = shown ? "Hide the password" : "Show the password";
  return (
    <div className="password-input">
      <input
        id={id}
        ref={inputRef}
        type={shown ? "text" : "password"}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        autoComplete={autoComplete}
        disabled={disabled}
        required={required}
        autoFocus={autoFocus}
        spellCheck={false}
      />
      <button
        type="button"
        className="password-input__reveal"
        aria-label={label}
        title={label}
        aria-pressed={shown}
        aria-controls={id}
        disabled={disabled}
        // Keeps the focus (and the caret) in the field: a blur would move the button mid-click.
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setShown((was) => !was)}
      >
        <Icon name={shown ? "eyeOff" : "eye"} size={18} />
      </button>
    </div>
  );
}
