// The rows an address field's suggestion list shows, and the one the arrow keys picked (-1: none).
import type { AddressSuggestion } from '$lib/settings/browserDefaults';

export class SuggestionRows {
  items = $state.raw<AddressSuggestion[]>([]);
  selected = $state(-1);
}
