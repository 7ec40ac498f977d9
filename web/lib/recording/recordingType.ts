// Which container the web view's media recorder writes, and how a recording made with it is named.

/** Tried in order. WebKitGTK builds without a WebM muxer record MPEG-4 audio instead. */
export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/mp4'] as const;

/** Assumed when the recorder cannot be asked what it supports. */
export const ASSUMED_RECORDING_TYPE = 'audio/webm;codecs=opus';

export interface RecorderTypeSupport {
  isTypeSupported?: (type: string) => boolean;
}

/** The type to record with, or null when there is no recorder or it supports none of ours. */
export function pickRecordingMimeType(recorder: RecorderTypeSupport | undefined | null): string | null {
  if (!recorder) return null;
  if (typeof recorder.isTypeSupported !== 'function') return ASSUMED_RECORDING_TYPE;
  return RECORDING_TYPES.find((type) => recorder.isTypeSupported?.(type)) ?? null;
}

/** The media type without its parameters, lower-cased: "audio/webm;codecs=opus" gives "audio/webm". */
export function baseMimeType(type: string): string {
  return type.split(';')[0].trim().toLowerCase();
}

const EXTENSIONS: Record<string, string> = {
  'audio/webm': 'webm',
  'video/webm': 'webm',
  'audio/mp4': 'm4a',
  'video/mp4': 'm4a',
  'audio/ogg': 'ogg',
  'audio/wav': 'wav',
};

/** The file extension for a recorded type; an unknown type falls back to WebM's. */
export function recordingExtension(type: string): string {
  return EXTENSIONS[baseMimeType(type)] ?? 'webm';
}

/** "recording-" and the stop time in ISO form with ":" and "." made "-", then the type's extension. */
export function recordingFileName(at: Date, type: string): string {
  return `recording-${at.toISOString().replace(/[:.]/g, '-')}.${recordingExtension(type)}`;
}
