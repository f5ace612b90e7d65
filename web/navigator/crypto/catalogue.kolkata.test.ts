import { catalogueCases } from './catalogue-cases';

// A zone far from New York and off the whole hour: any reading of the machine's
// own calendar instead of New York's shows here.
process.env.TZ = 'Asia/Kolkata';

catalogueCases();
