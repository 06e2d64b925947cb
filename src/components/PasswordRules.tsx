// The password policy as a checklist that ticks off while somebody types.
import { passwordChecks, type PasswordOwner } from "@halvex/shared/password";

export interface PasswordRulesProps {
  value: string;
  owner?: PasswordOwner;
  hint?: string;
}

export function PasswordRules({ value, owner, hint }: PasswordRulesProps) {
  const checks = passwordChecks(value, owner);
  return (
    <div className="password-rules">
      <ul>
        {checks.map((check) => (
          <li
            key={check.id}
            className={check.met ? "password-rule password-rule--met" : "password-rule"}
            data-met={check.met ? "true" : "false"}
          >
            {check.met ? "● " : "○ "}
            {check.label}
          </li>
        ))}
      </ul>
      {hint ? <p className="password-rules__hint">{hint}</p> : null}
    </div>
  );
}

/** The hint under a repeat field. */
export function matchHint(repeat: string, password: string): string {
  if (repeat === "") return "The same characters again.";
  if (repeat === password) return "Both fields match.";
  return `Not the same yet: ${repeat.length} ${characters(repeat.length)} here, ${password.length} above.`;
}

export function characters(count: number): string {
  return count === 1 ? "character" : "characters";
}
