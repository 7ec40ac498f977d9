// The running answer shows its thinking once: the thinking streaming now goes into the thinking block
// that its start added, unfolded while it streams.
import { render } from '@testing-library/svelte';
import { expect, it } from 'vitest';
import type { WorkmatePanelState } from '$lib/workmate/panel/workmatePanel.svelte';
import WorkmateLiveAnswer from './WorkmateLiveAnswer.svelte';

const panelWith = (state: Record<string, unknown>) =>
  ({
    state: { streamingContent: '', streamingChunks: [], activeTools: [], toolApproval: null, ...state },
    isChecked: () => true,
  }) as unknown as WorkmatePanelState;

it.each([
  ['the block its start added', [{ type: 'thinking', thinking: '', signature: '' }], 'Weighing', 'Weighing'],
  ['the block of an earlier request', [{ type: 'thinking', thinking: 'First, ', signature: 's' }, { type: 'text', text: 'Done.' }], 'weighing', 'First, weighing'],
  ['no block yet', [{ type: 'text', text: 'Done.' }], 'Weighing', 'Weighing'],
])('shows one thinking section while thinking streams into %s', (_, streamingBlocks, streamingThinking, shown) => {
  const view = render(WorkmateLiveAnswer, { props: { panel: panelWith({ streamingBlocks, streamingThinking }) } });
  const sections = view.container.querySelectorAll<HTMLDetailsElement>('details.thinking');
  expect([...sections].map((s) => [s.textContent, s.open])).toEqual([[`Thinking${shown}`, true]]);
});
