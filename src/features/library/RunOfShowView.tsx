// The run-of-show destination of the rail: the run-of-show panel above the guided panel.
import type { BuyerContext } from "@halvex/shared/domain";
import { GuidedPanel } from "../runofshow/GuidedPanel";
import { RunOfShowPanel } from "../runofshow/RunOfShowPanel";

export interface RunOfShowViewProps {
  buyerContext: BuyerContext;
  onBuyerContext: (context: BuyerContext) => void;
}

export function RunOfShowView({ buyerContext, onBuyerContext }: RunOfShowViewProps) {
  return (
    <div className="run-of-show-view">
      <RunOfShowPanel />
      <GuidedPanel context={buyerContext} onContextChange={onBuyerContext} />
    </div>
  );
}
