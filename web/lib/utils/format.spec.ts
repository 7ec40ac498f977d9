import { describe, expect, it } from 'vitest';
import { formatDuration, formatShortDate } from './format';

describe('formatDuration', () => {
  it.each([
    [0, '0:00'],
    [5, '0:05'],
    [65, '1:05'],
    [750, '12:30'],
    [3600, '60:00'],
    [3725, '62:05'],
  ])('%d seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatShortDate', () => {
  const now = new Date(2026, 11, 15, 12, 0, 0);

  it.each([
    [new Date(2026, 11, 14, 23, 30).toISOString(), 'Dec 14'],
    [new Date(2026, 0, 1, 0, 5).toISOString(), 'Jan 1'],
    [new Date(2025, 11, 14, 9, 0).toISOString(), 'Dec 14, 2025'],
    [new Date(2027, 1, 3, 9, 0).toISOString(), 'Feb 3, 2027'],
  ])('%s reads %s', (iso, text) => {
    expect(formatShortDate(iso, now)).toBe(text);
  });

  it('uses the current year by default', () => {
    const today = new Date();
    expect(formatShortDate(today.toISOString())).not.toContain(',');
  });
});
