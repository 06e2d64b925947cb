import type { BrowserContext, LaunchOptions, BrowserContextOptions } from "playwright-core";

export declare const CHROMIUM: string;
export declare const CHROMIUM_ARGS: string[];
export declare function launchChromium(
  options?: LaunchOptions & BrowserContextOptions,
  settings?: { prefix?: string },
): Promise<{ context: BrowserContext; close: () => Promise<void> }>;
export declare function launchBrowser(options?: LaunchOptions): Promise<{
  newContext: (options?: BrowserContextOptions) => Promise<BrowserContext>;
  close: () => Promise<void>;
}>;
