// The deck on the Stage. Until the deck viewer is in place this shows the waiting line; the viewer
// takes this component's place with the same inputs.
import { WaitingLine } from "./WaitingLine";

export interface StageDeckProps {
  url: string;
  title: string | null;
  page: number;
  onLoaded: (pageCount: number) => void;
  onPageChange: (page: number) => void;
  onLink: (url: string) => void;
}

export function StageDeck({ title }: StageDeckProps) {
  return <WaitingLine title={title} />;
}
