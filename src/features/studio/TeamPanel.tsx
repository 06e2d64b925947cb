// Who can sign in: the people, adding one, and closing, reopening, resetting or removing accounts.
// Every control is offered only where the library server would accept the request.
import { useRef, useState } from "react";
import type { UserRole } from "@halvex/shared/domain";
import { formatRelative } from "@halvex/shared/format";
import { ROLE_LABELS, rolesAssignableBy } from "@halvex/shared/roles";
import { ApiError } from "../../api/client";
import { studioApi, type StudioUser } from "../../api/studio";
import { PasswordInput } from "../../components/PasswordInput";
import { PasswordRules } from "../../components/PasswordRules";
import { usePresenter } from "../../state/store";
import {
  addHint,
  refusalFor,
  removalRefusalFor,
  removedNotice,
  validate,
  type PersonForm,
} from "../../studio/team";
import { ResetPasswordDialog } from "./ResetPasswordDialog";
import { failureText } from "../../lib/failureText";
import { StudioNotice, type Notice } from "./StudioNotice";
import { useLoad } from "./useLoad";

const EMPTY_FORM: PersonForm = { name: "", email: "", password: "", role: "rep" };
const FORM_FIELDS = ["name", "email", "password", "role"];

export function TeamPanel() {
  const { api, state } = usePresenter();
  const people = useLoad(
    async (client) => (await studioApi.users(client)).users,
    "Could not load the team",
  );
  const actor = state.user ?? null;
  const assignable: UserRole[] = actor ? rolesAssignableBy(actor.role) : [];
  const [form, setForm] = useState<PersonForm>(EMPTY_FORM);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [notice, setNotice] = useState<Notice>(null);
  const [working, setWorking] = useState(false);
  const [resetting, setResetting] = useState<StudioUser | null>(null);
  const [removing, setRemoving] = useState<StudioUser | null>(null);
  const [typed, setTyped] = useState("");
  // Accounts whose access change is on its way: a second press waits for the answer.
  const [switching, setSwitching] = useState<ReadonlySet<string>>(new Set());
  const switchingRef = useRef(new Set<string>());

  if (people.error !== null) {
    return (
      <section className="studio-panel">
        <div className="banner banner--error">{people.error}</div>
      </section>
    );
  }
  if (people.data === null) {
    return people.busy ? <p className="studio-panel hint">Loading the team…</p> : null;
  }

  const add = async () => {
    const found = validate(form);
    setErrors(found);
    if (Object.keys(found).length > 0) {
      setNotice(null);
      return;
    }
    setWorking(true);
    try {
      await studioApi.invite(api, {
        name: form.name.trim(),
        email: form.email.trim(),
        password: form.password,
        role: form.role,
      });
      setForm(EMPTY_FORM);
      setErrors({});
      setNotice({
        tone: "ok",
        text: "Added, and the account was created. Tell them the temporary password: the app asks them to choose their own the first time they sign in, so it is worth telling them that too.",
      });
      void people.reload();
    } catch (failure) {
      if (failure instanceof ApiError && failure.details.length > 0) {
        // Every reason is shown: those naming a field under it, the rest in the notice.
        const placed: Record<string, string> = {};
        const loose: string[] = [];
        for (const detail of failure.details) {
          if (FORM_FIELDS.includes(detail.path)) {
            placed[detail.path] = placed[detail.path]
              ? `${placed[detail.path]}. ${detail.message}`
              : detail.message;
          } else loose.push(detail.message);
        }
        setErrors(placed);
        setNotice(loose.length > 0 ? { tone: "bad", text: loose.join(". ") } : null);
      } else {
        setNotice({ tone: "bad", text: failureText(failure, "Could not add that person") });
      }
    }
    setWorking(false);
  };

  const switchAccess = async (person: StudioUser) => {
    if (switchingRef.current.has(person.id)) return;
    switchingRef.current.add(person.id);
    setSwitching(new Set(switchingRef.current));
    try {
      await studioApi.setUserActive(api, person.id, !person.active);
      await people.reload();
    } catch (failure) {
      setNotice({ tone: "bad", text: failureText(failure, "Could not change access") });
    }
    switchingRef.current.delete(person.id);
    setSwitching(new Set(switchingRef.current));
  };

  const confirmRemove = async () => {
    if (!removing || working) return;
    if (typed.trim().toLowerCase() !== removing.email.trim().toLowerCase()) return;
    setWorking(true);
    try {
      const removed = await studioApi.removeUser(api, removing.id);
      setRemoving(null);
      setTyped("");
      setNotice({ tone: "ok", text: removedNotice(removed) });
      void people.reload();
    } catch (failure) {
      setNotice({ tone: "bad", text: failureText(failure, "Could not remove that account") });
    }
    setWorking(false);
  };

  // An error names the value it was given for: once that value is edited, it no longer applies.
  const edit = (change: Partial<PersonForm>) => {
    setForm({ ...form, ...change });
    setErrors((shown) =>
      Object.fromEntries(Object.entries(shown).filter(([field]) => !(field in change))),
    );
  };

  const owner = { email: form.email, name: form.name };
  const matches =
    removing !== null && typed.trim().toLowerCase() === removing.email.trim().toLowerCase();
  return (
    <section className="studio-panel">
      <header className="page-head">
        <div>
          <h1>Team</h1>
          <p className="hint">
            Who can sign in. Disabling somebody takes effect on their next request, not when their
            token expires.
          </p>
        </div>
      </header>
      <StudioNotice notice={notice} />

      <article className="card team-card">
        <h2>Add somebody</h2>
        <p className="hint">{addHint(actor?.role ?? null, assignable)}</p>
        <form
          className="team-form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            if (!working) void add();
          }}
        >
          <label className="field">
            <span className="field__label">Name</span>
            <input
              value={form.name}
              aria-invalid={errors.name !== undefined}
              onChange={(event) => edit({ name: event.target.value })}
            />
            {errors.name && <span className="field__error">{errors.name}</span>}
          </label>
          <label className="field">
            <span className="field__label">Email</span>
            <input
              type="email"
              value={form.email}
              aria-invalid={errors.email !== undefined}
              onChange={(event) => edit({ email: event.target.value })}
            />
            {errors.email && <span className="field__error">{errors.email}</span>}
          </label>
          <div className="field">
            <label className="field__label" htmlFor="new-person-password">
              Temporary password
            </label>
            <PasswordInput
              id="new-person-password"
              value={form.password}
              autoComplete="new-password"
              disabled={working}
              onChange={(password) => edit({ password })}
            />
            {errors.password ? (
              <span className="field__error">{errors.password}</span>
            ) : (
              <PasswordRules
                value={form.password}
                owner={owner}
                hint="They choose their own at first sign-in."
              />
            )}
          </div>
          <label className="field">
            <span className="field__label">Role</span>
            <select
              value={form.role}
              onChange={(event) => edit({ role: event.target.value as UserRole })}
            >
              {assignable.map((role) => (
                <option key={role} value={role}>
                  {ROLE_LABELS[role]}
                </option>
              ))}
            </select>
            {errors.role && <span className="field__error">{errors.role}</span>}
          </label>
          <button type="submit" className="btn" disabled={working}>
            {working ? "Adding…" : "Add"}
          </button>
        </form>
      </article>

      {removing !== null && (
        <div className="banner banner--warn" role="alert">
          <p>
            Remove <strong>{removing.name}</strong> from the workspace? Their account is deleted,
            and every laptop it is signed in on stops working on its next request.
          </p>
          <p className="hint">
            Nothing they made goes with them: items, versions and run-of-show slots keep their
            records and simply lose the name. This cannot be undone — <strong>Disable</strong>{" "}
            beside them is the reversible way to close an account, and it is usually the one to
            want.
          </p>
          <p className="hint">
            Type their email address to confirm: <strong>{removing.email}</strong>
          </p>
          <input
            value={typed}
            placeholder={removing.email}
            aria-label="Type the email address to confirm removing this account"
            autoComplete="off"
            spellCheck={false}
            disabled={working}
            onChange={(event) => setTyped(event.target.value)}
          />
          <button
            type="button"
            className="btn btn--danger"
            disabled={working || !matches}
            onClick={() => void confirmRemove()}
          >
            {working ? "Removing…" : "Remove for ever"}
          </button>
          <button
            type="button"
            className="btn btn--ghost"
            disabled={working}
            onClick={() => {
              setRemoving(null);
              setTyped("");
            }}
          >
            Keep them
          </button>
        </div>
      )}

      <article className="card team-card team-card--table">
        <h2>People</h2>
        <table className="team-table">
          <thead>
            <tr>
              <th>Person</th>
              <th>Role</th>
              <th>Last signed in</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {people.data.map((person) => {
              const refusal = refusalFor(actor, person);
              const removal = removalRefusalFor(actor, person);
              return (
                <tr key={person.id} className={person.active ? undefined : "team-row--off"}>
                  <td className="team-person">
                    <strong>{person.name}</strong>
                    <br />
                    <span className="hint">{person.email}</span>
                  </td>
                  <td>
                    <span
                      className={`badge${person.role === "super_admin" ? " badge--super" : ""}`}
                    >
                      {ROLE_LABELS[person.role]}
                    </span>{" "}
                    {!person.active && <span className="badge badge--danger">disabled</span>}{" "}
                    {person.mustChangePassword && (
                      <span
                        className="badge badge--warn"
                        title="This account is still on the password that was set for it. The app asks them to choose their own the first time they sign in."
                      >
                        has not chosen a password
                      </span>
                    )}
                  </td>
                  <td className="team-when">{formatRelative(person.lastLoginAt)}</td>
                  <td className="team-actions">
                    <div className="team-actions__buttons">
                      <button
                        type="button"
                        className="btn btn--secondary"
                        disabled={refusal !== null}
                        title={
                          refusal ?? `Give ${person.name} a new password and sign out their devices`
                        }
                        onClick={() => setResetting(person)}
                      >
                        Reset password
                      </button>
                      <button
                        type="button"
                        className="btn btn--secondary"
                        disabled={refusal !== null || switching.has(person.id)}
                        title={refusal ?? `${person.active ? "Disable" : "Enable"} ${person.name}`}
                        onClick={() => void switchAccess(person)}
                      >
                        {person.active ? "Disable" : "Enable"}
                      </button>
                      <button
                        type="button"
                        className="btn btn--danger"
                        disabled={removal !== null || working}
                        title={
                          removal ??
                          `Remove ${person.name} from the workspace. Their account and every laptop it is signed in on go; the work they made stays in the catalogue.`
                        }
                        onClick={() => {
                          setNotice(null);
                          setTyped("");
                          setRemoving(person);
                        }}
                      >
                        Remove
                      </button>
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </article>

      {resetting !== null && (
        <ResetPasswordDialog
          user={resetting}
          onClose={() => setResetting(null)}
          onDone={(sentence) => {
            setResetting(null);
            setNotice({ tone: "ok", text: sentence });
            void people.reload();
          }}
        />
      )}
    </section>
  );
}
