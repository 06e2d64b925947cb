export declare function webProcessesOf(pid: number): Promise<string[]>;
export declare const sleep: (ms: number) => Promise<void>;
export declare function freePort(): Promise<number>;
export declare function waitFor<T>(
  what: string,
  probe: () => T | Promise<T>,
  options?: { timeout?: number; interval?: number },
): Promise<T>;
export declare function run(
  cmd: string,
  args: readonly string[],
  options?: { timeout?: number },
): Promise<{ code: number | string; stdout: string; stderr: string }>;
export declare function descendants(root: number | string): { pid: string; name: string }[];
