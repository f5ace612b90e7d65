// The page's half of signing: key shapes, the signer and keychain commands,
// and the signer object handed to the exchange's client libraries.

export * from './keys';
export * from './commands';
export * from './backend-signer';
