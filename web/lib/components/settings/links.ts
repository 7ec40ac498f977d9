// Addresses of the application's web site pages (settings). An empty address means the page is not configured.
import { serviceSettings } from '$lib/bridge';

export const privacyPolicyUrl = (): string => serviceSettings().privacyUrl;
export const termsUrl = (): string => serviceSettings().termsUrl;
