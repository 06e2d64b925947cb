export declare const ROOT: string;
export declare const REP: { email: string; password: string };
export declare const PENDING: { email: string; password: string };
export declare function startDevServer(
  port?: number,
  options?: { timeout?: number; env?: Record<string, string> },
): Promise<{ port: number; origin: string; output: () => string; stop: () => Promise<void> }>;
export declare function buildFrontEnd(
  apiBase: string,
  options?: { config?: string; prefix?: string },
): Promise<{ dir: string; remove: () => Promise<void> }>;
export declare function serveStatic(
  dir: string,
): Promise<{ origin: string; close: () => Promise<void> }>;
