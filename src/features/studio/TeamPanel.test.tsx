// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { ApiError } from "../../api/client";
import { studioApi, type StudioUser } from "../../api/studio";
import { deferred, USER } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { TeamPanel } from "./TeamPanel";
import { button, flush, signedIn, typeInto } from "./studio.test-util";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

function person(id: string, over: Partial<StudioUser> = {}): StudioUser {
  return {
    id,
    email: `${id}@example.com`,
    name: id[0]!.toUpperCase() + id.slice(1),
    role: "rep",
    active: true,
    createdAt: "2026-11-02T09:00:00.000Z",
    lastLoginAt: null,
    mustChangePassword: false,
    ...over,
  };
}

// The actor is an admin; everyone below them can be changed.
const TEAM = [
  person(USER.id, { name: USER.name, email: USER.email, role: "admin" }),
  person("paul", { role: "operator" }),
  person("nia"),
];

async function showTeam(users: StudioUser[] = TEAM) {
  vi.spyOn(studioApi, "users").mockResolvedValue({ users });
  view = mount(<TeamPanel />);
  signedIn(view, "admin");
  await flush();
  return view;
}

function rowOf(name: string): HTMLTableRowElement {
  const row = [...document.querySelectorAll("tbody tr")].find(
    (tr) => tr.querySelector("strong")?.textContent === name,
  );
  if (!row) throw new Error(`no row for ${name}`);
  return row as HTMLTableRowElement;
}

describe("the team panel", () => {
  it("shows every reason the server gives for refusing an addition, placed or not", async () => {
    const v = await showTeam();
    const invite = vi.spyOn(studioApi, "invite").mockRejectedValue(
      new ApiError(400, "Invalid request", [
        { path: "email", message: "Somebody already signs in with that address" },
        { path: "", message: "The workspace has no seats left" },
        { path: "invitedBy", message: "Invitations are paused" },
        { path: "password", message: "That password was found in a breach" },
      ]),
    );
    const fields = v.container.querySelectorAll<HTMLInputElement>(".team-form input");
    typeInto(fields[0]!, "Lena Field");
    typeInto(fields[1]!, "lena@example.com");
    typeInto(document.getElementById("new-person-password") as HTMLInputElement, "Kettle-Orbit-42");
    await act(async () => button("Add").click());
    await flush();
    expect(invite).toHaveBeenCalledTimes(1);
    const errors = [...v.container.querySelectorAll(".team-form .field__error")].map(
      (e) => e.textContent,
    );
    expect(errors).toEqual([
      "Somebody already signs in with that address",
      "That password was found in a breach",
    ]);
    // The reasons that name no field shown on the form go in the panel's notice.
    expect(v.container.querySelector(".banner--error")?.textContent).toBe(
      "The workspace has no seats left. Invitations are paused",
    );
    expect(fields[0]!.value).toBe("Lena Field");
  });

  it("drops a field's error once its value is edited, and keeps the others", async () => {
    const v = await showTeam();
    const invite = vi.spyOn(studioApi, "invite");
    const fields = v.container.querySelectorAll<HTMLInputElement>(".team-form input");
    const shown = () =>
      [...v.container.querySelectorAll(".team-form .field__error")].map((e) => e.textContent);
    typeInto(fields[1]!, "lena@example");
    typeInto(document.getElementById("new-person-password") as HTMLInputElement, "Kettle-Orbit-42");
    await act(async () => button("Add").click());
    expect(shown()).toEqual(["A name is required", "That is not a valid email address"]);
    typeInto(fields[1]!, "lena@example.com");
    expect(shown()).toEqual(["A name is required"]);
    expect(fields[1]!.getAttribute("aria-invalid")).toBe("false");
    expect(invite).not.toHaveBeenCalled();
  });

  it("sends one access change for a double click, and another once it is answered", async () => {
    await showTeam();
    const answer = deferred<unknown>();
    const change = vi.spyOn(studioApi, "setUserActive").mockReturnValue(answer.promise);
    const disable = button("Disable", rowOf("Paul"));
    act(() => {
      disable.click();
      disable.click();
    });
    expect(change).toHaveBeenCalledTimes(1);
    expect(button("Disable", rowOf("Paul")).disabled).toBe(true);
    // Another person's control is not held up.
    expect(button("Disable", rowOf("Nia")).disabled).toBe(false);
    vi.mocked(studioApi.users).mockResolvedValue({
      users: [TEAM[0]!, { ...TEAM[1]!, active: false }, TEAM[2]!],
    });
    await act(async () => answer.resolve({}));
    await flush();
    const enable = button("Enable", rowOf("Paul"));
    expect(enable.disabled).toBe(false);
    change.mockResolvedValue({});
    await act(async () => enable.click());
    await flush();
    expect(change).toHaveBeenCalledTimes(2);
    expect(change).toHaveBeenLastCalledWith(expect.anything(), "paul", true);
  });

  it("keeps the newer people list when an earlier read answers last", async () => {
    const v = await showTeam();
    const reads = [deferred<{ users: StudioUser[] }>(), deferred<{ users: StudioUser[] }>()];
    let asked = 0;
    vi.mocked(studioApi.users).mockImplementation(() => reads[asked++]!.promise);
    vi.spyOn(studioApi, "setUserActive").mockResolvedValue({});
    act(() => button("Disable", rowOf("Paul")).click());
    await flush();
    act(() => button("Disable", rowOf("Nia")).click());
    await flush();
    expect(asked).toBe(2);
    const paulOff = { ...TEAM[1]!, active: false };
    await act(async () =>
      reads[1]!.resolve({ users: [TEAM[0]!, paulOff, { ...TEAM[2]!, active: false }] }),
    );
    await act(async () => reads[0]!.resolve({ users: [TEAM[0]!, paulOff, TEAM[2]!] }));
    await flush();
    expect(button("Enable", rowOf("Nia")).disabled).toBe(false);
    expect(rowOf("Nia").textContent).toContain("disabled");
    expect(v.container.querySelectorAll(".team-row--off")).toHaveLength(2);
  });
});
