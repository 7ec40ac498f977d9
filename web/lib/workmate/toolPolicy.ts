// Which tools a mode offers, which run without asking, and the texts for calls that do not run.
import type { ReviewState } from './reviewPass';
import type { WorkmateMode } from './systemPrompt';
import { chatToolList, fullToolList, isAlwaysConfirmTool, isReadOnlyTool, reviewToolList, userDecisionTools, type ToolListEntry } from './toolCatalogue';

export const CHAT_MODE_REFUSAL =
  'Chat mode can only inspect or read context. It cannot modify the canvas, control browsers, edit files, or run Workbench actions.';
export const NOT_APPROVED = 'Tool was not approved. Do not retry this tool. Ask the user what they would prefer instead.';
export const CANCELLED = 'Cancelled by user.';

export function rejectedText(reason: string): string {
  return `Tool rejected by user.${reason ? ` Reason: ${reason}` : ''} Do not retry this tool. Ask the user what they would prefer instead.`;
}

export function budgetExceededText(remaining: number): string {
  return `Review constraint: adjustment budget exceeded. Remaining budget: ${remaining}.`;
}

/**
 * Whether a call runs without asking. A Workbench checkpoint is the user's decision in every mode: the
 * model never approves its own agent's run.
 */
export function isAutoApproved(mode: WorkmateMode, tool: string): boolean {
  if (userDecisionTools.has(tool)) return false;
  if (mode === 'elvora') return true;
  if (isAlwaysConfirmTool(tool)) return false;
  return isReadOnlyTool(tool);
}

export function toolsForRequest(mode: WorkmateMode, review: ReviewState | null): readonly ToolListEntry[] {
  if (review) return reviewToolList;
  return mode === 'chat' ? chatToolList : fullToolList;
}
