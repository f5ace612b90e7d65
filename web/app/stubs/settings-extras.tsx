// Custom sounds, shortcuts and the market-action sound player.
export { CustomSoundsProvider } from '../../settings/custom-sounds/CustomSoundsProvider';
export { ShortcutsProvider } from '../../settings/shortcuts/ShortcutsProvider';
export { SettingsModalOpener } from '../../settings/window/SettingsModalOpener';
export { MarketActionSounds as MarketActionSoundPlayer } from '../../settings/sounds/MarketActionSounds';
