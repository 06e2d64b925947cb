import { useCallback, useEffect, useRef, useState } from "react";
import type { ApiClient } from "../../api/client";
import { failureText } from "../../lib/failureText";
import { usePresenter } from "../../state/store";

/**
 * Loads once on opening and again on `reload`. Only the newest request's answer is kept: an
 * older one that arrives late never replaces what a newer one brought.
 */
export function useLoad<T>(loader: (client: ApiClient) => Promise<T>, fallback: string) {
  const { api } = usePresenter();
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(true);
  const loaderRef = useRef(loader);
  loaderRef.current = loader;
  const latest = useRef(0);

  const reload = useCallback(async () => {
    const ticket = ++latest.current;
    setBusy(true);
    try {
      const value = await loaderRef.current(api);
      if (ticket !== latest.current) return;
      setData(value);
      setError(null);
    } catch (failure) {
      if (ticket !== latest.current) return;
      setError(failureText(failure, fallback));
    }
    setBusy(false);
  }, [api, fallback]);

  useEffect(() => {
    void reload();
    // A request still out when the panel closes must not write into it.
    return () => {
      latest.current += 1;
    };
  }, [reload]);

  return { data, error, busy, reload };
}
