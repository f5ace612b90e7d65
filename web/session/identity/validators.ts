// The nickname and e-mail rules of the trader identity. The maker's service
// checks them again; these give the trader the reason before anything is sent.

export const NICKNAME_RULES = Object.freeze({
  minLength: 3,
  maxLength: 32,
  pattern: /^[a-z0-9-]+$/,
  reserved: Object.freeze(['admin', 'root', 'ridivedaza', 'zentavrill', 'support', 'www', 'api']),
});

export const EMAIL_MAX_LENGTH = 254;

export type NicknameCheck =
  { ok: true; value: string } | { ok: false; code: 'invalid_nickname' | 'reserved_nickname'; message: string };

export type EmailHint = 'empty' | 'tooLong' | 'space' | 'ascii' | 'localDot' | 'shape' | 'domain';

export type EmailCheck =
  { ok: true; value: string } | { ok: false; code: 'invalid_email'; hint: EmailHint; message: string };

const badNickname = (message: string): NicknameCheck => ({ ok: false, code: 'invalid_nickname', message });

export function validateNickname(raw: unknown): NicknameCheck {
  const value = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
  const { minLength, maxLength, pattern, reserved } = NICKNAME_RULES;
  if (value === '') return badNickname('Pick a nickname.');
  if (value.length < minLength) return badNickname(`At least ${minLength} characters.`);
  if (value.length > maxLength) return badNickname(`At most ${maxLength} characters.`);
  if (!pattern.test(value)) return badNickname('Only lowercase letters, digits and hyphens.');
  if (reserved.includes(value)) return { ok: false, code: 'reserved_nickname', message: 'That nickname is reserved.' };
  return { ok: true, value };
}

const EMAIL_MESSAGES: Readonly<Record<EmailHint, string>> = Object.freeze({
  empty: 'Enter an email address.',
  tooLong: `At most ${EMAIL_MAX_LENGTH} characters.`,
  space: 'No spaces in an email address.',
  ascii: 'Use only unaccented letters, digits and . _ % + - in an email address.',
  localDot: 'The part before the @ cannot start or end with a dot.',
  shape: 'That does not look like an email address.',
  domain: 'Check the part after the @.',
});

const badEmail = (hint: EmailHint): EmailCheck => ({
  ok: false,
  code: 'invalid_email',
  hint,
  message: EMAIL_MESSAGES[hint],
});

const dotted = (part: string): boolean => part.startsWith('.') || part.endsWith('.') || part.includes('..');

/** The checks run in a fixed order: the first that fails names the hint. */
export function validateEmail(raw: unknown): EmailCheck {
  const value = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
  if (value === '') return badEmail('empty');
  if (value.length > EMAIL_MAX_LENGTH) return badEmail('tooLong');
  if (/\s/u.test(value)) return badEmail('space');
  if (!/^[\x20-\x7e]*$/.test(value)) return badEmail('ascii');
  const at = value.indexOf('@');
  const local = at < 0 ? value : value.slice(0, at);
  if (dotted(local)) return badEmail('localDot');
  if (at < 1 || value.indexOf('@', at + 1) >= 0 || at === value.length - 1) return badEmail('shape');
  const domain = value.slice(at + 1);
  if (!domain.includes('.') || dotted(domain)) return badEmail('domain');
  return { ok: true, value };
}
