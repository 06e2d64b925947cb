// The run-of-show destination of the rail: the queued items, in order.
import type { BuyerContext } from "@halvex/shared/domain";
import { Thumb } from "../../components/Thumb";
import { selectPlannedItems } from "../../state/queries";
import { usePresenter } from "../../state/store";

export interface RunOfShowViewProps {
  buyerContext: BuyerContext;
  onBuyerContext: (context: BuyerContext) => void;
}

export function RunOfShowView(_props: RunOfShowViewProps) {
  const { state } = usePresenter();
  const items = selectPlannedItems(state);
  return (
    <section className="run-of-show">
      <h1>Run of show</h1>
      {items.length === 0 ? (
        <p className="hint">Nothing queued yet.</p>
      ) : (
        <ol className="run-of-show__list">
          {items.map((item) => (
            <li key={item.itemId} className="run-of-show__row">
              <Thumb item={item} />
              <span>{item.title}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
