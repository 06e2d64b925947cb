// A studio panel's word on what its last action did. A failure looks like one and is announced at
// once; any other outcome is a polite status that waits its turn.
export type Notice = { tone: "ok" | "bad"; text: string } | null;

export function StudioNotice({ notice }: { notice: Notice }) {
  if (notice === null) return null;
  return notice.tone === "bad" ? (
    <div className="banner banner--error" role="alert">
      {notice.text}
    </div>
  ) : (
    <p className="notice-line" role="status">
      {notice.text}
    </p>
  );
}
