// Helpers for the studio screens' tests: a signed-in account, buttons by their words, typing.
import { act } from "react";
import { emptyLocalState, type UserRole } from "@halvex/shared/domain";
import { manifest, tags } from "@halvex/shared/fixtures.test-util";
import type { StudioItemDetail } from "../../api/studio";
import { DEVICE, settle, USER } from "../../state/engine.test-util";
import type { mount } from "../render.test-util";

export function signedIn(view: ReturnType<typeof mount>, role: UserRole = "admin", id = USER.id) {
  view.act(() =>
    view.engine.dispatch({
      type: "signed-in",
      user: { ...USER, id, role },
      device: DEVICE,
      manifest: manifest([]),
      local: emptyLocalState(),
      blobs: {},
    }),
  );
}

export function buttons(label: string, within: ParentNode = document): HTMLButtonElement[] {
  return [...within.querySelectorAll("button")].filter((b) => b.textContent === label);
}

export function button(label: string, within: ParentNode = document): HTMLButtonElement {
  const found = buttons(label, within)[0];
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

export function typeInto(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export async function flush() {
  await act(async () => settle());
}

export function detail(over: Partial<StudioItemDetail> = {}): StudioItemDetail {
  return {
    id: "itm 1",
    title: "Harbour Reel",
    kind: "video",
    summary: null,
    clientName: null,
    status: "draft",
    tags: tags(),
    currentVersion: {
      id: "ver1",
      versionNo: 1,
      changelog: "First version",
      isCurrent: true,
      publishedAt: null,
      artifacts: [],
    },
    updatedAt: "2026-12-13T08:00:00.000Z",
    coverUrl: null,
    playableArtifacts: 0,
    ...over,
  };
}
