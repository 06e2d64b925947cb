// Stand-ins for the screens that are not built yet: presenting and the Stage.

export function PresenterScreen() {
  return <div className="presenter placeholder-screen" />;
}

export function StageWindow() {
  return <div className="stage stage--window" />;
}
