import { catalogueCases } from './catalogue-cases';

// The calendar's own zone: Node applies a changed TZ at once.
process.env.TZ = 'America/New_York';

catalogueCases();
