// What the agent is doing right now: a label per running step block's kind, each label once.
import type { StepBlock } from './recordTypes';

const LABELS: Record<string, string> = {
  commandExecution: 'Running command',
  fileChange: 'Applying file changes',
  webSearch: 'Searching the web',
  mcpToolCall: 'Using a tool',
  dynamicToolCall: 'Using a tool',
  collabAgentToolCall: 'Working with a subagent',
  imageView: 'Reading an image',
  imageGeneration: 'Generating an image',
};

export function activeToolLabels(blocks: readonly StepBlock[]): string[] {
  const labels: string[] = [];
  for (const block of blocks) {
    if (block.type !== 'step' || block.status !== 'running' || typeof block.kind !== 'string') continue;
    const label = Object.hasOwn(LABELS, block.kind) ? LABELS[block.kind] : undefined;
    if (label && !labels.includes(label)) labels.push(label);
  }
  return labels;
}

export interface ActiveTool {
  label: string;
  /** What the running step works on (its command, or its own label), shown apart from the label. */
  detail: string | null;
}

/** The running steps as the panel shows them: the label, and beside it what each one works on. */
export function activeTools(blocks: readonly StepBlock[]): ActiveTool[] {
  const tools: ActiveTool[] = [];
  for (const block of blocks) {
    if (block.type !== 'step' || block.status !== 'running' || typeof block.kind !== 'string') continue;
    const label = Object.hasOwn(LABELS, block.kind) ? LABELS[block.kind] : undefined;
    if (!label) continue;
    const detail = typeof block.command === 'string' && block.command !== '' ? block.command : typeof block.label === 'string' && block.label !== label ? block.label : null;
    tools.push({ label, detail });
  }
  return tools;
}
