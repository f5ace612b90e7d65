// The header bar's trader-identity chip. The trader identity fills it (handle,
// public id, the nickname dialog); until then it draws nothing.

export function IdentityChip() {
  return null;
}
