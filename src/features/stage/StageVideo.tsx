// The video on the Stage. Until the video player is in place this shows the waiting line; the
// player takes this component's place with the same inputs.
import type { StageState } from "../../platform/types";
import { WaitingLine } from "./WaitingLine";

export const VIDEO_READ_FAILED = "The video could not be read from this laptop.";

export interface StageVideoProps {
  stageState: StageState;
  onAssetError: (message: string | null) => void;
}

export function StageVideo({ stageState }: StageVideoProps) {
  return <WaitingLine title={stageState.title} />;
}
