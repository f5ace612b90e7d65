// The header bar's update button. The updater fills this slot; until then it
// draws nothing.

export function UpdateButton() {
  return null;
}
