import { describe, expect, it } from 'vitest';
import { Confirmation } from './confirmation.svelte';

describe('Confirmation', () => {
  it('answers each question once, and a newer question answers the open one with no', async () => {
    const confirmation = new Confirmation();
    const first = confirmation.ask({ message: 'first', checkboxLabel: 'box' });
    const second = confirmation.confirm('second');
    expect(await first).toEqual({ confirmed: false, checkboxChecked: false });
    expect(confirmation.current?.message).toBe('second');
    confirmation.accept({ checkboxChecked: false });
    expect(await second).toBe(true);
    expect(confirmation.current).toBeNull();
    confirmation.cancel(); // nothing open: nothing happens
  });

  it.each([
    ['accepted with the box', (c: Confirmation) => c.accept({ checkboxChecked: true }), { confirmed: true, checkboxChecked: true }],
    ['cancelled', (c: Confirmation) => c.cancel(), { confirmed: false, checkboxChecked: false }],
  ])('hands over the checkbox when %s', async (_name, answer, expected) => {
    const confirmation = new Confirmation();
    const asked = confirmation.ask({ message: 'm', checkboxLabel: 'box' });
    answer(confirmation);
    expect(await asked).toEqual(expected);
  });
});
