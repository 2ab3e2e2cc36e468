// Placeholder until the database component lands.
