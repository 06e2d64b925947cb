export function WaitingLine({ title }: { title: string | null }) {
  return (
    <div className="stage__waiting">{title === null ? "Waiting…" : `Waiting for ${title}…`}</div>
  );
}
