// The window's store as screens see it: one surface, published to everything rendered inside the
// provider. Screens never dispatch, never hold a copy of the state and never talk to the host.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import type { BuyerContext } from "@halvex/shared/domain";
import type { FacetKey } from "@halvex/shared/vocab";
import type { ApiClient } from "../api/client";
import { createPlatform } from "../platform";
import type { Platform } from "../platform/types";
import {
  PresenterEngine,
  type ChangePasswordInput,
  type SignInInput,
  type SyncNowOptions,
} from "./engine";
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
  addFacetValue: (facet: FacetKey, value: string) => Promise<void>;
  removeFacetValue: (facet: FacetKey, value: string) => Promise<void>;
  refreshFacets: () => Promise<void>;
  dismissNotice: () => void;
  dismissError: () => void;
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

  useEffect(() => {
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
      // Stands in until the presenting controller joins the store.
      present: async () => undefined,
      addFacetValue: store.addFacetValue,
      removeFacetValue: store.removeFacetValue,
      refreshFacets: store.loadFacets,
      dismissNotice: () => store.dismissNotice(),
      dismissError: () => store.dismissError(),
    }),
    [state, store],
  );

  return <PresenterContext.Provider value={value}>{children}</PresenterContext.Provider>;
}
