// Placeholder until recognition lands.
