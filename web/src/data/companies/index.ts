// The playground's practice problems, grouped by company. The data ships with the page; company logos do
// not (the paths are kept as given, nothing shows them), and the companies' stats are kept as given although
// they do not match the lists.
import companiesFile from "./companies.json";
import problemsFile from "./problems.json";

export type Difficulty = "EASY" | "MEDIUM" | "HARD";

export interface ProblemExample {
  input: string;
  output: string;
  explanation?: string;
}

export interface Problem {
  id: string;
  title: string;
  difficulty: Difficulty;
  topics: string[];
  description: string;
  examples: ProblemExample[];
  constraints: string[];
}

export interface CompanyProblems {
  all: Problem[];
}

export type TimeFilter = keyof CompanyProblems;

export type CompanyTier = "FAANG" | "Unicorn" | "Enterprise" | "Startup";

export interface Company {
  id: string;
  name: string;
  logo: string;
  primaryColor: string;
  secondaryColor: string;
  tier: CompanyTier;
  stats: {
    totalProblems: number;
    easyCount: number;
    mediumCount: number;
    hardCount: number;
    avgAcceptanceRate: number;
  };
}

export const companies: readonly Company[] = companiesFile.companies as Company[];

export const problemsByCompany: Readonly<Record<string, CompanyProblems>> = problemsFile as Record<string, CompanyProblems>;

export function getCompanyById(id: string): Company | undefined {
  return companies.find((c) => c.id === id);
}

export function getProblemsForCompany(companyId: string, timeFilter: TimeFilter = "all"): Problem[] {
  return Object.hasOwn(problemsByCompany, companyId) ? problemsByCompany[companyId][timeFilter] : [];
}

/** Every problem once, in file order; an id listed by two companies keeps its first entry. */
export function getAllProblems(): Problem[] {
  const seen = new Map<string, Problem>();
  for (const list of Object.values(problemsByCompany)) {
    for (const problem of list.all) if (!seen.has(problem.id)) seen.set(problem.id, problem);
  }
  return [...seen.values()];
}
