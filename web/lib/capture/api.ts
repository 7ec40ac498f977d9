// The capture window's host commands.
import { callCommand } from '$lib/api/callCommand';
import { invoke } from '$lib/bridge';
import { focusHelperCall } from './captureWindow';

/** The group new captures go into, as the main window last set it. */
export const getCaptureGroupContext = () => callCommand<string | null>('getCaptureGroupContext', 'get_capture_group_context');

/** Focuses the editor once more as a user gesture, through the browser helper. */
export const focusAsUserGesture = () => invoke('browser_cdp_call', focusHelperCall());
