#pragma once

int upgradeFromVersion0ToVersionX(bool loadAdminDatabase);
