// Step 1's footer: the saved-answer note and the Previous / Next buttons. Filled in by the question flow.
import type { PageStateHandle } from "./pageState";
import type { QuestionFlow } from "./questionFlow";

export interface QuestionNavigationProps {
  page: PageStateHandle;
  flow: QuestionFlow;
  currentLanguage: string;
}

export default function QuestionNavigation(_props: QuestionNavigationProps) {
  return null;
}
