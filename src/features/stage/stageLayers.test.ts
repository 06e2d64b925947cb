import { describe, expect, it } from "vitest";
import { emptyStageState, type StageState } from "../../platform/types";
import { askLayer, NO_LAYERS, settleLayer, viewOf, type StageLayers } from "./stageLayers";

const item = (kind: StageState["kind"], url: string): StageState => ({
  ...emptyStageState(),
  blank: false,
  kind,
  itemId: url,
  url,
});
const views = ({ shown, coming }: StageLayers) => [shown?.view ?? null, coming?.view ?? null];

describe("the items on the stage surface", () => {
  it.each([
    ["the first item comes in beneath black", [], item("deck", "d1"), [null, "deck d1"]],
    [
      "another kind comes in beneath",
      [item("image", "a")],
      item("deck", "d1"),
      ["image", "deck d1"],
    ],
    [
      "another deck comes in beneath",
      [item("deck", "d1")],
      item("deck", "d2"),
      ["deck d1", "deck d2"],
    ],
    [
      "a picture after a picture is the picture view's own",
      [item("image", "a")],
      item("image", "b"),
      ["image", null],
    ],
    [
      "black comes at once",
      [item("image", "a"), item("video", "v")],
      { ...item("video", "v"), blank: true },
      [null, null],
    ],
    [
      "back to the item shown drops the one coming",
      [item("image", "a"), item("deck", "d1")],
      item("image", "a"),
      ["image", null],
    ],
  ])("%s", (_name, before, wanted, expected) => {
    // The first item before took the stage; any after it is still coming.
    const layers = before.reduce((was: StageLayers, state, index) => {
      const asked = askLayer(was, state, 1);
      return index === 0 ? settleLayer(asked, viewOf(state)!) : asked;
    }, NO_LAYERS);
    expect(views(askLayer(layers, wanted, 1))).toEqual(expected);
  });

  it("the item coming takes the stage once ready; a settle for another view changes nothing", () => {
    const first = askLayer(NO_LAYERS, item("deck", "d1"), 1);
    // Another page of the first item, still beneath black, stays there.
    expect(views(askLayer(first, item("deck", "d1"), 2))).toEqual([null, "deck d1"]);
    const shown = settleLayer(askLayer(NO_LAYERS, item("image", "a"), 1), "image");
    const layers = askLayer(shown, item("video", "v"), 1);
    expect(settleLayer(layers, "deck x")).toBe(layers);
    expect(views(settleLayer(layers, "video v"))).toEqual(["video v", null]);
    // Asked again for what it holds, it stays as it is.
    expect(askLayer(layers, layers.coming!.state, 1)).toBe(layers);
  });
});
