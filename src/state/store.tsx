// The window's store as screens see it: one surface, published to everything rendered inside the
// provider. Screens never dispatch, never hold a copy of the state and never talk to the host.
import {
  createContext,
  useContext,
  useLayoutEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { BuyerContext } from "@halvex/shared/domain";
import type { FacetKey } from "@halvex/shared/vocab";
import type { ApiClient } from "../api/client";
import { createPlatform } from "../platform";
import type { ShortcutAction } from "../platform/shortcuts";
import type { Platform, StageState } from "../platform/types";
import {
  PresenterEngine,
  type ChangePasswordInput,
  type SignInInput,
  type SyncNowOptions,
} from "./engine";
import { currentItemId, inlineStageState, type PresentingExtras } from "./presenting";
import { selectCurrentItem } from "./queries";
import type { AppState } from "./state";

export type { Action } from "./state";
export { selectHealth } from "./queries";
export {
  describeWindow,
  STORAGE_VERSION,
  PresenterEngine,
  type EngineDeps,
  type PersistedState,
} from "./engine";

export interface PresenterContextValue {
  state: AppState;
  platform: Platform;
  api: ApiClient;
  baseUrl: string;
  signIn: (input: SignInInput) => Promise<void>;
  signOut: () => Promise<void>;
  changePassword: (input: ChangePasswordInput) => Promise<{ otherDevicesSignedOut: number }>;
  syncNow: (options?: SyncNowOptions) => Promise<string | null>;
  refreshCatalogue: () => Promise<void>;
  evict: (itemId: string) => Promise<void>;
  selectItem: (itemId: string | null) => void;
  addToPlan: (itemId: string) => void;
  addManyToPlan: (itemIds: readonly string[]) => void;
  removeFromPlan: (itemId: string) => void;
  togglePlanItem: (itemId: string) => void;
  moveInPlan: (itemId: string, delta: number) => void;
  moveInPlanTo: (itemId: string, index: number) => void;
  setPlan: (itemIds: readonly string[]) => void;
  clearPlan: () => void;
  suggest: (context: BuyerContext) => Promise<void>;
  clearSuggestion: () => void;
  present: (itemIds: readonly string[], startIndex: number) => Promise<void>;
  presentSelection: () => Promise<void>;
  goto: (index: number) => Promise<void>;
  next: () => Promise<void>;
  previous: () => Promise<void>;
  setBlank: (blank: boolean) => Promise<void>;
  setDeckPage: (page: number) => Promise<void>;
  addFacetValue: (facet: FacetKey, value: string) => Promise<void>;
  removeFacetValue: (facet: FacetKey, value: string) => Promise<void>;
  refreshFacets: () => Promise<void>;
  stopPresenting: () => Promise<void>;
  /** True when the rating was kept; otherwise a notice says why not. */
  rate: (itemId: string, rating: 1 | -1) => boolean;
  dismissNotice: () => void;
  dismissError: () => void;
  /** What is on stage; a deck's page count falls back to the one the Stage window reported. */
  stageState: StageState;
  /** Global shortcuts the desktop refused: not in force, and marked so in the cockpit's legend. */
  refusedShortcuts: readonly ShortcutAction[];
  /** The last catalogue title of each queued item, for items gone from the catalogue since. */
  heldTitles: Readonly<Record<string, string>>;
  /** Why the Stage window shows the client nothing, while it does. */
  stageLost: PresentingExtras["stageLost"];
}

const PresenterContext = createContext<PresenterContextValue | null>(null);

export function usePresenter(): PresenterContextValue {
  const value = useContext(PresenterContext);
  if (value === null) throw new Error("usePresenter must be used inside PresenterProvider");
  return value;
}

export interface PresenterProviderProps {
  children?: ReactNode;
  /** A ready-made store (tests); otherwise one is built over this window's platform. */
  engine?: PresenterEngine;
}

export function PresenterProvider({ children, engine }: PresenterProviderProps) {
  const [store] = useState(() => engine ?? new PresenterEngine({ platform: createPlatform() }));
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  const presenting = store.presenting;
  const extras = useSyncExternalStore(
    presenting.subscribe,
    presenting.getExtras,
    presenting.getExtras,
  );

  const stageState = useMemo<StageState>(() => {
    const current = selectCurrentItem(state);
    const held = extras.held;
    // An item gone from the catalogue stays on stage as the slot put it there.
    if (current === null && held !== null && state.presenting.active) {
      if (held.itemId === currentItemId(state)) {
        return { ...held, blank: state.presenting.blank, deckPage: state.presenting.deckPage };
      }
    }
    const inline = inlineStageState(state, current);
    const reported = extras.stagePageCount;
    if (inline.pageCount === null && reported !== null && reported.itemId === inline.itemId) {
      return { ...inline, pageCount: reported.count };
    }
    return inline;
  }, [state, extras.stagePageCount, extras.held]);

  // Started before the first paint, so the launch's first reads are on their way meanwhile.
  useLayoutEffect(() => {
    store.start();
    return () => store.stop();
  }, [store]);

  const value = useMemo<PresenterContextValue>(
    () => ({
      state,
      platform: store.platform,
      api: store.api,
      baseUrl: store.baseUrl,
      signIn: store.signIn,
      signOut: store.signOut,
      changePassword: store.changePassword,
      syncNow: store.syncNow,
      refreshCatalogue: store.refreshCatalogue,
      evict: store.evict,
      selectItem: store.selectItem,
      addToPlan: store.addToPlan,
      addManyToPlan: store.addManyToPlan,
      removeFromPlan: store.removeFromPlan,
      togglePlanItem: store.togglePlanItem,
      moveInPlan: store.moveInPlan,
      moveInPlanTo: store.moveInPlanTo,
      setPlan: store.setPlan,
      clearPlan: store.clearPlan,
      suggest: store.suggest,
      clearSuggestion: store.clearSuggestion,
      present: presenting.present,
      presentSelection: presenting.presentSelection,
      goto: presenting.goto,
      next: presenting.next,
      previous: presenting.previous,
      setBlank: presenting.setBlank,
      setDeckPage: presenting.setDeckPage,
      addFacetValue: store.addFacetValue,
      removeFacetValue: store.removeFacetValue,
      refreshFacets: store.loadFacets,
      stopPresenting: presenting.stopPresenting,
      rate: presenting.rate,
      dismissNotice: () => store.dismissNotice(),
      dismissError: () => store.dismissError(),
      stageState,
      refusedShortcuts: extras.refusedShortcuts,
      heldTitles: extras.heldTitles,
      stageLost: extras.stageLost,
    }),
    [
      state,
      store,
      presenting,
      stageState,
      extras.refusedShortcuts,
      extras.heldTitles,
      extras.stageLost,
    ],
  );

  return <PresenterContext.Provider value={value}>{children}</PresenterContext.Provider>;
}
