// Host commands about the app windows themselves and the events they send each other.
import { invoke } from '$lib/bridge';

/** Asks the host to show the main window now that it is painted. */
export const windowReady = () => invoke('window_ready');

/** Sends a page event to the host, which passes it to every window. */
export const emitEvent = (event: string, payload?: unknown) => invoke('plugin:event|emit', { event, payload });
