export function App() {
  return <p className="loading">Loading…</p>;
}
