export function Wordmark({ height = 34 }: { height?: number }) {
  return (
    <img
      className="wordmark"
      src="/brand/halvex-logo.svg"
      alt="Halvex Studios"
      height={height}
      style={{ height }}
    />
  );
}
