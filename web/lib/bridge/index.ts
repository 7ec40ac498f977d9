// The one place that talks to the host. Everything else imports from '$lib/bridge', so tests can replace
// this module as a whole.
export { invoke, invokeWithBytes } from './transport';
export { listen, type EventCallback, type UnlistenFn } from './events';
export { Channel } from './channel';
export { assetUrl } from './assets';
export * from './window';
export * from './plugins';
export { serviceSettings, type ServiceSettings } from './services';
export * from './webviews';
