// Shared state of the window's shell. Every window runs its own copy of the front end, so each has its own.

export type AuthState = 'loading' | 'unauthenticated' | 'authenticated';

export const authState = $state<{ current: AuthState }>({ current: 'loading' });

/** Windows that never check the session nor show the sign-in screen. */
export const SESSIONLESS_WINDOWS = ['capture', 'print-preview'];

export const isWindowMaximized = $state<{ current: boolean }>({ current: false });
