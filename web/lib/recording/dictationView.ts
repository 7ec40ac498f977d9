// What a composer's dictation button and status line show for a dictation state.
import { formatDuration } from '$lib/utils/format';
import type { DictationState } from './dictation';

export interface DictationView {
  icon: 'spinner' | 'stop' | 'wave';
  label: string;
  /** Why the button is disabled, or null when it may be pressed. */
  reason: string | null;
  status: string;
  statusIsError: boolean;
}

/** `blockedReason` is the composer's own reason to refuse a start; it comes before the transcribing one. */
export function dictationView(state: DictationState, blockedReason: string | null = null): DictationView {
  const label = state.isRecording ? 'Stop dictation' : state.isTranscribing ? 'Transcribing audio...' : 'Start dictation';
  const reason = state.isRecording
    ? null
    : !state.isAvailable
      ? state.disabledReason
      : (blockedReason ?? (state.isTranscribing ? 'Transcribing audio...' : null));
  const status =
    state.error ??
    (state.isTranscribing ? 'Transcribing...' : state.isRecording ? `Listening... ${formatDuration(state.duration)}` : '');
  return {
    icon: state.isTranscribing ? 'spinner' : state.isRecording ? 'stop' : 'wave',
    label,
    reason,
    status,
    statusIsError: state.error !== null,
  };
}
