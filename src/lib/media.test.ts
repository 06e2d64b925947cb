import { describe, expect, it } from "vitest";
import { opensInTab } from "../platform/external";
import { isSilent, playbackRefusal } from "./media";

describe("playbackRefusal", () => {
  const named = (name: string) => Object.assign(new Error("x"), { name });
  it.each([
    [
      new DOMException("no", "NotAllowedError"),
      "The browser will not start a video with sound until this window is clicked. Click the screen to play it.",
    ],
    [
      named("NotSupportedError"),
      "This machine cannot play this file. It may use a codec the browser does not have.",
    ],
    [named("AbortError"), "Playback was interrupted. Click the screen to start it again."],
    [named("TypeError"), "This video did not start. Click the screen to try again."],
    ["NotAllowedError", "This video did not start. Click the screen to try again."],
    [null, "This video did not start. Click the screen to try again."],
    [{ name: 4 }, "This video did not start. Click the screen to try again."],
  ])("%o", (cause, sentence) => {
    expect(playbackRefusal(cause)).toBe(sentence);
  });
});

describe("isSilent", () => {
  it.each([
    [{ muted: true, volume: 1 }, true],
    [{ muted: false, volume: 0 }, true],
    [{ muted: false, volume: 0.01 }, false],
  ])("%o → %s", (video, silent) => {
    expect(isSilent(video)).toBe(silent);
  });
});

describe("opensInTab", () => {
  it.each([
    ["https://www.example.com/case", true],
    ["  http://localhost:3000/media/clip.webm ", true],
    ["javascript:alert(1)", false],
    ["JAVASCRIPT:alert(1)", false],
    ["data:text/html,<script>1</script>", false],
    ["file:///etc/passwd", false],
    ["mailto:sales@example.com", false],
    ["not an address", false],
    ["", false],
  ])("%s → %s", (url, opens) => {
    expect(opensInTab(url)).toBe(opens);
  });
});
