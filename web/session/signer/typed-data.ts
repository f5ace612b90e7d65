// The shapes of EIP-712 typed data and of the signer that signs it. Types
// only, so the CLOB client can name the signer without loading the back-end
// bridge.

export interface TypedDataDomain {
  name?: string;
  version?: string;
  chainId?: number | bigint | string;
  verifyingContract?: string;
  salt?: string;
}

export interface TypedDataField {
  name: string;
  type: string;
}

export type TypedDataTypes = Record<string, readonly TypedDataField[]>;

/** Any record of the primary type's fields; an interface-typed order fits as well as a literal. */
export type TypedDataValue = object;

/** Takes the types without the domain type and signs the EIP-712 digest. */
export type SignTypedData = (domain: TypedDataDomain, types: TypedDataTypes, value: TypedDataValue) => Promise<string>;

/** What the CLOB client, the relayer client and the identity service sign with. */
export interface ClobSigner {
  readonly address: string;
  getAddress(): Promise<string>;
  signTypedData: SignTypedData;
  /** The same function, under the name the CLOB client calls. */
  _signTypedData: SignTypedData;
  signMessage(message: string | Uint8Array): Promise<string>;
}
