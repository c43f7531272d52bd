#pragma once

class OVKUserTableViewCell;

// Told when the person edited the cell's user; the cell's user() is the edited one.
class OVKUserTableViewCellDelegate {
public:
    virtual ~OVKUserTableViewCellDelegate() = default;
    virtual void userTableViewCellDidEditUser(OVKUserTableViewCell& cell) = 0;
};
