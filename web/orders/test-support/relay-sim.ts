// The simulator's contracts, factories and home market as its scenario
// defaults set them, for the suites that relay calls on it.

export const SIM_RELAY_SETTINGS = Object.freeze({
  PROXY_FACTORY: '0x00000000000000000000000000000000000000f1',
  PROXY_INIT_CODE_HASH: '0xabababababababababababababababababababababababababababababababab',
  SAFE_FACTORY: '0x00000000000000000000000000000000000000f1',
  SAFE_INIT_CODE_HASH: '0xabababababababababababababababababababababababababababababababab',
});
export const SIM_CTF = '0x00000000000000000000000000000000000000c7';
export const SIM_PUSD = '0xc011a7e12a19f7b1f670d46f03b03f3342e82dfb';
/** The home market's condition and its two outcome tokens. */
export const SIM_CONDITION = '0x27cbc0a908076feb6a638381fa06ede33dd5b128a6ae5a4da329644413e99a39';
export const SIM_YES = 71000000000001n;
export const SIM_NO = 71000000000002n;
