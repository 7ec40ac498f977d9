import { afterEach, describe, expect, it } from 'vitest';
import { serviceSettings } from './services';

describe('serviceSettings', () => {
  afterEach(() => delete document.documentElement.dataset.elvoraServices);

  it.each([
    ['absent', undefined, ''],
    ['not JSON', '{', ''],
    ['not an object', '"x"', ''],
    ['a non-text member', '{"accountUrl": 5}', ''],
    ['a text member', '{"accountUrl": "http://127.0.0.1:9/a"}', 'http://127.0.0.1:9/a'],
  ])('reads %s as configured or not', (_name, given, accountUrl) => {
    if (given !== undefined) document.documentElement.dataset.elvoraServices = given;
    const settings = serviceSettings();
    expect(settings.accountUrl).toBe(accountUrl);
    expect(settings.cloudApiBaseUrl).toBe('');
  });
});
