// Dictation bound to the account session and the cloud service.
import { authorizedFetch, cloudApiBaseUrl } from '$lib/auth/authorizedFetch';
import { session } from '$lib/auth/session.svelte';
import { availabilityOf, createDictation, type Dictation, type DictationAvailability, type DictationOptions } from './dictation';
import { transcribeAudio, type TranscriptionOptions } from './transcription';

const cloud = { baseUrl: cloudApiBaseUrl, authorizedFetch };

export function dictationAvailability(): DictationAvailability {
  return availabilityOf({
    signedIn: session.current !== null,
    hasMicrophone: typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function',
    cloudConfigured: cloudApiBaseUrl() !== '',
  });
}

export function transcribeWithCloud(file: File, options: TranscriptionOptions): Promise<string> {
  return transcribeAudio(file, options, cloud);
}

/** A dictation controller for a composer; `onTranscript` usually calls insertDictatedText. */
export function createCloudDictation(options: DictationOptions): Dictation {
  return createDictation(options, { availability: dictationAvailability, transcribe: transcribeWithCloud });
}
